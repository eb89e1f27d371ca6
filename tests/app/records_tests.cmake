# Sittings recorded by whole test runs in the main window.
lucen_qtest(test_records_flow
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_records_flow.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_flow_fixture.cpp
    LIBS app records content store Qt6::Widgets Qt6::Sql)
if(TARGET sample_database)
    add_dependencies(test_records_flow sample_database)
    target_compile_definitions(test_records_flow PRIVATE LUCEN_SAMPLE_DIR="${CMAKE_BINARY_DIR}/sample")
endif()
# The audit trail's check is run as the installed tool would be.
add_dependencies(test_records_flow lucen-content)
target_compile_definitions(test_records_flow PRIVATE
    LUCEN_CONTENT_TOOL="$<TARGET_FILE:lucen-content>")

# The person form and what it gives a sitting, the people view and the data exports: where the
# view's and the writers' libraries are (not in the Windows build).
if(LUCEN_HAVE_CHARTS AND LUCEN_HAVE_SAV AND LUCEN_HAVE_XLSX)
    lucen_qtest(test_person
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_person.cpp
        LIBS app records content store Qt6::Widgets Qt6::Charts Qt6::Sql)
    if(TARGET sample_database)
        add_dependencies(test_person sample_database)
        target_compile_definitions(test_person PRIVATE LUCEN_SAMPLE_DIR="${CMAKE_BINARY_DIR}/sample")
    endif()
endif()

# The alerts' worklist over a real records file.
lucen_qtest(test_alert_worklist
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_alert_worklist.cpp
    LIBS app records store Qt6::Widgets Qt6::Sql)
if(LUCEN_HAVE_CHARTS)
    target_compile_definitions(test_alert_worklist PRIVATE LUCEN_HAVE_PEOPLE_VIEW=1)
    target_link_libraries(test_alert_worklist PRIVATE Qt6::Charts)
else()
    target_compile_definitions(test_alert_worklist PRIVATE LUCEN_HAVE_PEOPLE_VIEW=0)
endif()

# The people view's 分组 filter.
if(LUCEN_HAVE_CHARTS)
    lucen_qtest(test_people_groups
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_people_groups.cpp
        LIBS app records Qt6::Widgets)
endif()

# Rosters and screening plans.
lucen_qtest(test_plan
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_plan.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_flow_fixture.cpp
    LIBS app records content store Qt6::Widgets Qt6::Sql)

# Norms: the person's sex and age choose the group; the standard score on screen and in the PDF.
lucen_qtest(test_norms_flow
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_norms_flow.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_flow_fixture.cpp
    LIBS app records content store Qt6::Widgets Qt6::Sql)
