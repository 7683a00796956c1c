# The strict member readers every record decoder of the service client shares, and the
# service's times they read.
target_sources(orvo_service PRIVATE
  api/record_fields.cpp api/record_fields.h
  api/server_time.cpp api/server_time.h
)
