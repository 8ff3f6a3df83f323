# Saving what the browser downloads, the downloads window and the cookie bridge.
find_package(Qt6 REQUIRED COMPONENTS Widgets WebEngineCore)

add_library(quavrel_download STATIC
    ${CMAKE_CURRENT_LIST_DIR}/downloadname.h ${CMAKE_CURRENT_LIST_DIR}/downloadname.cpp
    ${CMAKE_CURRENT_LIST_DIR}/download.h ${CMAKE_CURRENT_LIST_DIR}/download.cpp
    ${CMAKE_CURRENT_LIST_DIR}/downloadreason.h ${CMAKE_CURRENT_LIST_DIR}/downloadreason.cpp
    ${CMAKE_CURRENT_LIST_DIR}/downloadmanager.h ${CMAKE_CURRENT_LIST_DIR}/downloadmanager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/downloadrow.h ${CMAKE_CURRENT_LIST_DIR}/downloadrow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/downloadswindow.h ${CMAKE_CURRENT_LIST_DIR}/downloadswindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cookiebridge.h ${CMAKE_CURRENT_LIST_DIR}/cookiebridge.cpp
)
set_target_properties(quavrel_download PROPERTIES AUTOMOC ON)
target_link_libraries(quavrel_download PUBLIC quavrel_core Qt6::Widgets Qt6::WebEngineCore)
