# Sourced by the window test scripts: a fresh folder ($folder, removed on exit) holding the run's
# data folder and home folder, with the environment pointing there, and the page's update server
# and the city database's download server set to a closed loopback port, so that a test never
# reaches the real ones. A script that needs more on exit sets its own trap, which removes the
# folder too.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
export LARK_UPDATE_URL="https://127.0.0.1:9/update.json"
export LARK_CITY_DB_URL="https://127.0.0.1:9"
export XDG_DATA_HOME="$folder/data" HOME="$folder/home" XDG_CONFIG_HOME="$folder/home/.config"
mkdir -p "$HOME"
