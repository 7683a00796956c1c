# The strict member readers every record decoder of the service client shares.
target_sources(orvo_service PRIVATE
  record_fields.cpp record_fields.h
)
