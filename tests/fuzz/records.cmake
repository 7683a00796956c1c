# The records the service client reads from API answers: the envelope and every record
# decoder, with the shared member readers and the server-time reader they use. The
# record files include the request routine's header (their routes live beside them), so
# QCoro's task type comes along; nothing of QCoro is linked.
find_package(QCoro6 REQUIRED COMPONENTS Core)
orvo_fuzzer(service_records_fuzzer SOURCES
  service_records_fuzzer.cpp
  ${ORVO_ROOT}/app/service/core/outside_json.cpp
  ${ORVO_ROOT}/app/service/api/record_fields.cpp
  ${ORVO_ROOT}/app/service/api/server_time.cpp
  ${ORVO_ROOT}/app/service/core/clock.cpp
  ${ORVO_ROOT}/app/service/core/api_response.cpp
  ${ORVO_ROOT}/app/service/api/user_profile.cpp
  ${ORVO_ROOT}/app/service/api/member_api.cpp
  ${ORVO_ROOT}/app/service/api/device_api.cpp
  ${ORVO_ROOT}/app/service/api/server_api.cpp
  ${ORVO_ROOT}/app/service/api/auth_records.cpp
  ${ORVO_ROOT}/app/service/api/bonus_api.cpp
  ${ORVO_ROOT}/app/service/api/notice.cpp
  ${ORVO_ROOT}/app/service/api/legal_document.cpp
  ${ORVO_ROOT}/app/service/api/support_ticket.cpp
  ${ORVO_ROOT}/app/service/api/rating.cpp
  ${ORVO_ROOT}/app/service/api/wallet.cpp
  ${ORVO_ROOT}/app/service/api/referral_records.cpp
  ${ORVO_ROOT}/app/service/api/referral_rules.cpp
)
target_include_directories(service_records_fuzzer PRIVATE
  $<TARGET_PROPERTY:QCoro6::Core,INTERFACE_INCLUDE_DIRECTORIES>)
# clang 14 cannot emit the function sanitizer's prologue data for this file's coroutine
# routes under the fuzzer's coverage ("Cannot represent a difference across sections");
# the file's decoders make no indirect calls that check would look at.
set_source_files_properties(${ORVO_ROOT}/app/service/api/device_api.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=function)
