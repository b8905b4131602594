// Exits 0 when the Node.js running this file suits the page's locked packages: Vite 8 and jsdom
// need 20.19+ or 22.12+, Vitest 4 leaves out the odd releases 21 and 23. Written for any Node.js,
// however old, so that set-up can ask the one it finds.
var parts = process.versions.node.split(".").map(Number);
var major = parts[0], minor = parts[1];
var suitable = (major === 20 && minor >= 19) || (major === 22 && minor >= 12) || major >= 24;
process.exit(suitable ? 0 : 1);
