# Copying a value with its confirmation.
target_sources(orvo_shell PRIVATE
  copy_with_toast.cpp copy_with_toast.h
)
