# Sourced by the scripts from the project folder: puts the Node.js that scripts/setup brought
# into .tools/node (when the machine had none that suits the page's packages) first on PATH.
if [ -x "$PWD/.tools/node/node_modules/.bin/node" ]; then
  export PATH="$PWD/.tools/node/node_modules/.bin:$PATH"
fi
