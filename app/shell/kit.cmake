# The UI kit's scaling, glyphs, text, messenger, haptics and entrance animations.
target_sources(orvo_shell PRIVATE
  screen_scale.cpp screen_scale.h
  glyph.cpp glyph.h
  elided_label.cpp elided_label.h
  haptics.cpp haptics.h
  floating_messenger.cpp floating_messenger.h
  entrance_animations.cpp entrance_animations.h
)
# The icon fonts' files, looked up where the system keeps its fonts.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET GLOBAL fontconfig)
target_link_libraries(orvo_shell PUBLIC PkgConfig::FONTCONFIG)
