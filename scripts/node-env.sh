# Sourced by every script that runs node or npm: when scripts/setup.sh has installed the project's
# own Node.js (because the machine's was missing or too old for the page build), it goes first on
# PATH. CORVANE_TOOLS_DIR moves the tools folder (default .tools in the repository).
corvane_tools=${CORVANE_TOOLS_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools}
if [ -x "$corvane_tools/node/bin/node" ]; then
  case ":$PATH:" in
    *":$corvane_tools/node/bin:"*) ;;
    *) export PATH="$corvane_tools/node/bin:$PATH" ;;
  esac
fi
