# Readability of colours on one another (WCAG 2 contrast).
target_sources(orvo_shell PRIVATE
  colour_contrast.cpp colour_contrast.h
)
