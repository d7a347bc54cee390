# The settings under which the sanitized build's programs run, for every script that runs
# them (sanitize.sh, gui-under-load.sh). Sourced:
#
#   . scripts/lib/sanitizer-env.sh
#   sanitizer_env <build folder>
#
# writes the leak suppressions into the build folder and exports the options of
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer: any report of either
# sanitizer, a leak included, ends the program with a failure.
#
# sanitized_gui_tests: ctest's selection of the sanitized GUI suite (the soak test and the
# desktops' runs are not built there).
# shellcheck disable=SC2034  # read by the scripts that source this file
sanitized_gui_tests=(-L gui -LE "soak|desktops")

sanitizer_env() {
  local build=$1
  # Leaks the libraries below the program keep on purpose: caches that live as long as
  # the process (fonts, the X connection's tables) and are never handed back.
  local supp
  supp=$(cd "$build" && pwd)/lsan.supp || return 1
  cat >"$supp" <<'EOF'
leak:libfontconfig.so
leak:libX11.so
leak:libXft.so
leak:libfreetype.so
leak:libfltk.so
EOF

  # The GUI tests start the program through faketime, whose library is loaded before the
  # sanitizer's own; that order is fine for what faketime replaces (the clock functions).
  export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_init_order=1:verify_asan_link_order=0
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  export LSAN_OPTIONS=suppressions=$supp:print_suppressions=0
}
