# Test administration: the choice panels and the test flow, sources of the app library.
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/include/lucen/app/choice_group.h
    ${CMAKE_CURRENT_LIST_DIR}/include/lucen/app/test_flow.h
    ${CMAKE_CURRENT_LIST_DIR}/src/choice_group.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/test_flow.cpp)
target_link_libraries(app PRIVATE content)
