# The sign-in's connection texts from the message catalogue.
target_sources(orvo_shell PRIVATE sign_in_texts.cpp sign_in_texts.h)
