# The application's lifecycle as one source (Qt's states plus hidden when every window is away).
target_sources(orvo_service PRIVATE core/lifecycle_source.cpp core/lifecycle_source.h)
target_link_libraries(orvo_service PUBLIC Qt6::Gui)
