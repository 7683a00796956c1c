# The kit's drop-down pickers.
target_sources(orvo_shell PRIVATE
  pill_picker.cpp pill_picker.h
)
