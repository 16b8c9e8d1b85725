# One source per operating system: the unix one everywhere but Windows, the Windows one
# only there (the core's glob leaves platform/windows/ out).
if(WIN32)
  get_target_property(_platform_sources ${VANTREL_CORE_TARGET} SOURCES)
  list(FILTER _platform_sources EXCLUDE REGEX "/platform/unix/")
  set_target_properties(${VANTREL_CORE_TARGET} PROPERTIES SOURCES "${_platform_sources}")
  target_sources(${VANTREL_CORE_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/windows/windows_platform.cpp)
  target_link_libraries(${VANTREL_CORE_TARGET} PRIVATE iphlpapi ws2_32)
endif()
