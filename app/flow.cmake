# The administration's window side: the choice panels and the view that drives them, sources of
# the app library.
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/include/lucen/app/administration_view.h
    ${CMAKE_CURRENT_LIST_DIR}/include/lucen/app/choice_group.h
    ${CMAKE_CURRENT_LIST_DIR}/src/administration_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/choice_group.cpp)
target_link_libraries(app PRIVATE content)
