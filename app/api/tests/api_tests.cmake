# Tests of the WebSocket control API.
add_executable(api_rules_test tests/api_rules_test.cpp)
target_link_libraries(api_rules_test PRIVATE tarvik_api Qt6::Test)
add_test(NAME api_rules_test COMMAND api_rules_test)

# Real WebSocket clients (Debian's python3-websockets) against the running
# window. No audio server: decoded characters are published through the
# decoder bridge's callback as the library would.
add_executable(ws_api_test tests/ws_api_test.cpp tests/ws_clients.h)
target_include_directories(ws_api_test PRIVATE ${PROJECT_SOURCE_DIR}/app/shell/tests)
target_compile_definitions(ws_api_test PRIVATE
  WS_CLIENTS_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/tests/ws_clients.py")
target_link_libraries(ws_api_test PRIVATE tarvik_shell Qt6::Test)
add_test(NAME ws_api_test COMMAND ws_api_test)
set_tests_properties(ws_api_test PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;PULSE_SERVER=unix:/nonexistent/tarvik-no-audio;PULSE_CLIENTCONFIG=/dev/null")
