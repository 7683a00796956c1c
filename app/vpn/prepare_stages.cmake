# The configuration preparation's parts that need no coroutine and no network (the
# codec, the selector defaults, the rule-set file side); the fuzz project builds them
# on their own.
target_sources(orvo_vpn PRIVATE
  config_helper_stages.cpp
  rule_set_local.cpp
)
