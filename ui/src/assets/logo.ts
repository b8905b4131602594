// The product logo stays a file of its own rather than being written into the script.
import logo_url from "./logo.svg?no-inline";

export { logo_url };
