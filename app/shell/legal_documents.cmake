# The terms of use and the privacy policy: their load and their dialog, shared by the
# profile rows and the sign-up page.
target_sources(orvo_shell PRIVATE legal_documents.cpp legal_documents.h)
