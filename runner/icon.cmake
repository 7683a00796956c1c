# The application's icon, the one its desktop entry names, for its windows and prompts.
qt_add_resources(orvo_runner runner_icon
  PREFIX "/runner"
  BASE ${PROJECT_SOURCE_DIR}/assets/icons
  FILES ${PROJECT_SOURCE_DIR}/assets/icons/orvovpn.svg)
