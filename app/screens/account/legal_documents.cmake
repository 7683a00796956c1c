# The terms of use and the privacy policy: their load and their dialog, shared by the
# profile rows and the sign-up page.
target_sources(orvo_screens PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/legal_documents.cpp ${CMAKE_CURRENT_LIST_DIR}/legal_documents.h
)
