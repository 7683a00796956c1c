# The tunnel side's readers of outside input: the configuration preparation with its
# graph check, the runner ↔ extension frames with the extension's handoff, and the
# provider's "log:" message.

# The provider message "log:<n>" and its reply.
orvo_fuzzer(log_message_fuzzer SOURCES
  log_message_fuzzer.cpp
  ${ORVO_ROOT}/wayvane/log_relay.cpp
)

# The runner ↔ extension frames, their header readers and the extension's handoff.
orvo_fuzzer(provider_frames_fuzzer SOURCES
  provider_frames_fuzzer.cpp
  ${ORVO_ROOT}/platform/netext/frame_codec.cpp
  ${ORVO_ROOT}/platform/netext/provider_frames.cpp
  ${ORVO_ROOT}/platform/netext/json_value.cpp
  ${ORVO_ROOT}/wayvane/system_extension_handoff.cpp
)

# The configuration preparation's stages (codec, selector defaults, node order through the
# reorder planner, rule-set file side) and the graph check. Their headers bring QCoro's
# task type along; nothing of QCoro is linked.
find_package(QCoro6 REQUIRED COMPONENTS Core)
orvo_fuzzer(config_prepare_fuzzer SOURCES
  config_prepare_fuzzer.cpp
  ${ORVO_ROOT}/app/vpn/config_helper_stages.cpp
  ${ORVO_ROOT}/app/vpn/rule_set_local.cpp
  ${ORVO_ROOT}/app/vpn/config_graph_check.cpp
  ${ORVO_ROOT}/app/vpn/outbound_index.cpp
  ${ORVO_ROOT}/app/vpn/reorder_planner.cpp
  ${ORVO_ROOT}/app/service/core/outside_json.cpp
)
target_include_directories(config_prepare_fuzzer PRIVATE
  $<TARGET_PROPERTY:QCoro6::Core,INTERFACE_INCLUDE_DIRECTORIES>)
