list(APPEND AREA_SOURCES sign_in_texts_test.cpp)
