# The kit's bottom panels and dialogs, buttons, cards, rows, sections and lists.
target_sources(orvo_shell PRIVATE
  kit_support.cpp kit_support.h
  paragraph_text.cpp paragraph_text.h
  modal_panel.cpp modal_panel.h
  app_dialog.cpp app_dialog.h
  loading_spinner.cpp loading_spinner.h
  action_button.cpp action_button.h
  cards.cpp cards.h
  icon_badge.cpp icon_badge.h
  filled_circle.cpp filled_circle.h
  end_chevron.cpp end_chevron.h
  resend_countdown.cpp resend_countdown.h
  settings_section.cpp settings_section.h
  list_views.cpp list_views.h
)
