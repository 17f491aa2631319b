# nlohmann-json for the cross build: the header-only library Debian installs
# for the build machine. Its include folder (/usr/include) cannot be put on a
# MinGW include path as a whole, so the build gets a folder of its own that
# holds only a link to the library's headers.
set(SDC_NLOHMANN_JSON_HEADERS /usr/include/nlohmann CACHE PATH "nlohmann-json headers for the cross build")

if(NOT TARGET nlohmann_json::nlohmann_json)
  if(NOT EXISTS ${SDC_NLOHMANN_JSON_HEADERS}/json.hpp)
    set(nlohmann_json_FOUND FALSE)
    set(nlohmann_json_NOT_FOUND_MESSAGE "no nlohmann/json.hpp in ${SDC_NLOHMANN_JSON_HEADERS} (package nlohmann-json3-dev)")
    return()
  endif()
  set(include_root ${CMAKE_BINARY_DIR}/nlohmann_json-include)
  file(MAKE_DIRECTORY ${include_root})
  if(NOT EXISTS ${include_root}/nlohmann)
    file(CREATE_LINK ${SDC_NLOHMANN_JSON_HEADERS} ${include_root}/nlohmann SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${include_root})
endif()
set(nlohmann_json_FOUND TRUE)
