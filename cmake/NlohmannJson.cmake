# nlohmann/json, header-only (Debian's nlohmann-json3-dev), as the target tolvane_json.
#
# A cross-build finds packages in its sysroot only, and the host's /usr/include must not be
# on its include path (the host's C library headers would shadow the target's). The headers
# are found on the host and copied into the build tree, so that the include folder holds
# nothing but them.
if(TARGET tolvane_json)
    return()
endif()
add_library(tolvane_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
    find_path(TOLVANE_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include /usr/local/include
        NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
    if(NOT TOLVANE_NLOHMANN_JSON_INCLUDE_DIR)
        message(FATAL_ERROR "nlohmann/json.hpp not found on this machine: install nlohmann-json3-dev")
    endif()
    set(tolvane_json_copy ${CMAKE_BINARY_DIR}/nlohmann-json/include)
    file(REMOVE_RECURSE ${tolvane_json_copy})
    file(COPY ${TOLVANE_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann DESTINATION ${tolvane_json_copy})
    target_include_directories(tolvane_json SYSTEM INTERFACE ${tolvane_json_copy})
else()
    find_package(nlohmann_json 3.9 REQUIRED)
    target_link_libraries(tolvane_json INTERFACE nlohmann_json::nlohmann_json)
endif()
