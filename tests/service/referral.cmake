# Referral programme: records, rules digest, facade fetches and the holder's loads.
list(APPEND AREA_SOURCES referral_records_test.cpp referral_test.cpp)
