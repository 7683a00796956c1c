# The strict member readers every record decoder of the service client shares.
target_sources(orvo_service PRIVATE
  api/record_fields.cpp api/record_fields.h
)
