# Test administration: the choice panel on its own, and whole test runs in the main window.
lucen_qtest(test_flow_choice_group
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_flow_choice_group.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_flow_fixture.cpp
    LIBS app content store Qt6::Widgets Qt6::Sql)
lucen_qtest(test_flow
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_flow.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_flow_fixture.cpp
    LIBS app content store Qt6::Widgets Qt6::Sql)
# Whole runs of the sample scales, when the build makes the sample database.
if(TARGET sample_database)
    add_dependencies(test_flow sample_database)
    target_compile_definitions(test_flow PRIVATE LUCEN_SAMPLE_DIR="${CMAKE_BINARY_DIR}/sample")
endif()
# The window's scrolling areas and text wrapping, with real test content.
lucen_qtest(test_window_layout
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_window_layout.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_flow_fixture.cpp
    LIBS app content store Qt6::Widgets Qt6::Sql)
