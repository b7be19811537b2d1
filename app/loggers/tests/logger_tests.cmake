# The protocols byte for byte, and the servers on real sockets and terminals.
foreach(test cwdaemon_protocol_test winkeyer_protocol_test winkeyer_emulator_test)
  add_executable(${test} tests/${test}.cpp)
  target_link_libraries(${test} PRIVATE tarvik_loggers Qt6::Test)
  add_test(NAME ${test} COMMAND ${test})
endforeach()
