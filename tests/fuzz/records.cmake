# The records the service client reads from API answers: the envelope and every record
# decoder, with the shared member readers and the server-time reader they use. The
# record files include the request routine's header (their routes live beside them), so
# QCoro's task type comes along; nothing of QCoro is linked.
find_package(QCoro6 REQUIRED COMPONENTS Core)
orvo_fuzzer(service_records_fuzzer SOURCES
  service_records_fuzzer.cpp
  ${ORVO_ROOT}/app/service/outside_json.cpp
  ${ORVO_ROOT}/app/service/record_fields.cpp
  ${ORVO_ROOT}/app/service/clock.cpp
  ${ORVO_ROOT}/app/service/api_response.cpp
  ${ORVO_ROOT}/app/service/user_profile.cpp
  ${ORVO_ROOT}/app/service/member_api.cpp
  ${ORVO_ROOT}/app/service/device_api.cpp
  ${ORVO_ROOT}/app/service/server_api.cpp
  ${ORVO_ROOT}/app/service/auth_records.cpp
  ${ORVO_ROOT}/app/service/bonus_api.cpp
  ${ORVO_ROOT}/app/service/notice.cpp
  ${ORVO_ROOT}/app/service/legal_document.cpp
  ${ORVO_ROOT}/app/service/support_ticket.cpp
  ${ORVO_ROOT}/app/service/rating.cpp
  ${ORVO_ROOT}/app/service/wallet.cpp
  ${ORVO_ROOT}/app/service/referral_records.cpp
  ${ORVO_ROOT}/app/service/referral_rules.cpp
)
target_include_directories(service_records_fuzzer PRIVATE
  $<TARGET_PROPERTY:QCoro6::Core,INTERFACE_INCLUDE_DIRECTORIES>)
# clang 14 cannot emit the function sanitizer's prologue data for this file's coroutine
# routes under the fuzzer's coverage ("Cannot represent a difference across sections");
# the file's decoders make no indirect calls that check would look at.
set_source_files_properties(${ORVO_ROOT}/app/service/device_api.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=function)
