# The root's themes, style, languages, currency labels and router.
target_sources(orvo_shell PRIVATE
  theme.cpp theme.h
  app_style.cpp app_style.h
  languages.cpp languages.h
  currency.cpp currency.h
  app_router.cpp app_router.h
  shell_frame.cpp shell_frame.h
)
