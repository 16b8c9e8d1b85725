# The message catalogue is compiled from one JSON file per locale (data/, en.json is the
# template) into build/src/core/l10n/: see generate_catalogue.cmake. A missing, extra or
# empty key in any locale stops the build.
set(VANTREL_L10N_LOCALES en de es fr ja ko zh zh_TW)
set(_l10n_src ${CMAKE_CURRENT_LIST_DIR})
set(_l10n_out ${CMAKE_CURRENT_BINARY_DIR}/l10n)
set(_l10n_data "")
foreach(_l IN LISTS VANTREL_L10N_LOCALES)
  list(APPEND _l10n_data ${_l10n_src}/data/${_l}.json)
endforeach()
string(REPLACE ";" "\\;" _l10n_locale_arg "${VANTREL_L10N_LOCALES}")
set(_l10n_generated ${_l10n_out}/app_localizations.h ${_l10n_out}/app_localizations_data.cpp
  ${_l10n_out}/app_localizations_keys.h)

add_custom_command(
  OUTPUT ${_l10n_generated}
  COMMAND ${CMAKE_COMMAND} -DDATA_DIR=${_l10n_src}/data -DOUT_DIR=${_l10n_out}
          -DLOCALES=${_l10n_locale_arg} -P ${_l10n_src}/generate_catalogue.cmake
  DEPENDS ${_l10n_data} ${_l10n_src}/generate_catalogue.cmake
  COMMENT "Compiling the message catalogue"
  VERBATIM)
add_custom_target(vantrel_l10n_catalogue DEPENDS ${_l10n_generated})
target_sources(${VANTREL_CORE_TARGET} PRIVATE ${_l10n_generated})
add_dependencies(${VANTREL_CORE_TARGET} vantrel_l10n_catalogue)
# The texts are UTF-8 in the generated source.
target_compile_options(${VANTREL_CORE_TARGET} PRIVATE $<$<CXX_COMPILER_ID:MSVC>:/utf-8>)
