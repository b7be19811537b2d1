# Tests of the WebSocket control API.
add_executable(api_rules_test tests/api_rules_test.cpp)
target_link_libraries(api_rules_test PRIVATE tarvik_api Qt6::Test)
add_test(NAME api_rules_test COMMAND api_rules_test)

# Real WebSocket clients (Debian's python3-websockets) against the running
# window, with a real rigctld where the rig matters. No audio server: decoded characters are published through the
# decoder bridge's callback as the library would.
add_executable(ws_api_test tests/ws_api_test.cpp tests/ws_clients.h tests/resident_memory.h)
target_include_directories(ws_api_test PRIVATE ${PROJECT_SOURCE_DIR}/app/shell/tests)
target_compile_definitions(ws_api_test PRIVATE
  WS_CLIENTS_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/tests/ws_clients.py")
target_link_libraries(ws_api_test PRIVATE tarvik_shell tarvik_rigctld_runner Qt6::Test)
add_test(NAME ws_api_test COMMAND ws_api_test)
set_tests_properties(ws_api_test PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;PULSE_SERVER=unix:/nonexistent/tarvik-no-audio;PULSE_CLIENTCONFIG=/dev/null")

# The shipped remote-control page in headless Chromium.
add_executable(web_page_test tests/web_page_test.cpp)
target_include_directories(web_page_test PRIVATE ${PROJECT_SOURCE_DIR}/app/shell/tests)
target_compile_definitions(web_page_test PRIVATE
  WEB_PAGE_DRIVER="${CMAKE_CURRENT_SOURCE_DIR}/tests/web_page_driver.py"
  WEB_DIR="${CMAKE_CURRENT_SOURCE_DIR}/web")
target_link_libraries(web_page_test PRIVATE tarvik_shell Qt6::Test)
add_test(NAME web_page_test COMMAND web_page_test)
set_tests_properties(web_page_test PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;PULSE_SERVER=unix:/nonexistent/tarvik-no-audio;PULSE_CLIENTCONFIG=/dev/null")
