# The respondent, recorded sittings, their reports and the records window.
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/include/lucen/app/alert_worklist_window.h
    ${CMAKE_CURRENT_LIST_DIR}/include/lucen/app/held_sittings.h
    ${CMAKE_CURRENT_LIST_DIR}/include/lucen/app/plan_window.h
    ${CMAKE_CURRENT_LIST_DIR}/include/lucen/app/records_feature.h
    ${CMAKE_CURRENT_LIST_DIR}/include/lucen/app/records_messages.h
    ${CMAKE_CURRENT_LIST_DIR}/include/lucen/app/records_window.h
    ${CMAKE_CURRENT_LIST_DIR}/include/lucen/app/report_printing.h
    ${CMAKE_CURRENT_LIST_DIR}/include/lucen/app/respondent_dialog.h
    ${CMAKE_CURRENT_LIST_DIR}/include/lucen/app/seat_mode.h
    ${CMAKE_CURRENT_LIST_DIR}/src/alert_worklist_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/held_sittings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/plan_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/records_feature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/records_messages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/records_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/records_window_notice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/report_printing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/respondent_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/seat_mode.cpp)
target_link_libraries(app PUBLIC records seat PRIVATE content Qt6::PrintSupport)
# The people view and its trend charts, where Qt Charts is (not in the Windows build).
if(LUCEN_HAVE_CHARTS)
    target_sources(app PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/include/lucen/app/people_window.h
        ${CMAKE_CURRENT_LIST_DIR}/src/people_window.cpp
        ${CMAKE_CURRENT_LIST_DIR}/src/person_actions.cpp)
    target_link_libraries(app PRIVATE Qt6::Charts)
    target_compile_definitions(app PRIVATE LUCEN_HAVE_PEOPLE_VIEW=1)
else()
    target_compile_definitions(app PRIVATE LUCEN_HAVE_PEOPLE_VIEW=0)
endif()
