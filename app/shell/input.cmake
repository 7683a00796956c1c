# The pull-to-refresh wrapper, the verification-code field and the input formatters.
target_sources(orvo_shell PRIVATE
  pull_to_refresh.cpp pull_to_refresh.h
  code_input_field.cpp code_input_field.h
  input_formatters.cpp input_formatters.h
)
