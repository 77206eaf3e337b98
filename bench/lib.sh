# Shared by the benchmark scripts (sourced, not run).

# Prints the pictwin-scan to time: build-bench's Release build, then build/..., then the one on the
# PATH; nothing when there is none. $1 is the project root.
find_pictwin_scan() {
  local candidate
  for candidate in "$1/build-bench/tools/pictwin-scan/pictwin-scan" \
                   "$1/build/tools/pictwin-scan/pictwin-scan" "$(command -v pictwin-scan || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
      echo "$candidate"
      return
    fi
  done
}
