# The kit's text: labels and fields that start at the page's reading start, and the
# isolated left-to-right runs of a right-to-left page.
target_sources(orvo_shell PRIVATE
  text_label.cpp text_label.h
  drawn_text_alignment.cpp drawn_text_alignment.h
)
