# The tap debounce, external links and the small reads screens share.
target_sources(orvo_shell PRIVATE
  tap_debounce.cpp tap_debounce.h
  url_launcher.cpp url_launcher.h
  screen_helpers.cpp screen_helpers.h
)
