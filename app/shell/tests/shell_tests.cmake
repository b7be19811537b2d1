# Tests of the main window, the decode view and the running program.
add_executable(decode_view_test tests/decode_view_test.cpp)
target_link_libraries(decode_view_test PRIVATE tarvik_shell Qt6::Test)
add_test(NAME decode_view_test COMMAND decode_view_test)
set_tests_properties(decode_view_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

add_executable(main_window_test tests/main_window_test.cpp tests/window_probe.h tests/wav_probe.h)
target_link_libraries(main_window_test PRIVATE tarvik_shell Qt6::Test)
add_test(NAME main_window_test COMMAND main_window_test)
# No audio server: capture stays closed and the test drives the window itself.
set_tests_properties(main_window_test PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;PULSE_SERVER=unix:/nonexistent/tarvik-no-audio;PULSE_CLIENTCONFIG=/dev/null")

# The keying output the window builds from the settings and its setup dialog.
add_executable(main_window_keying_test tests/main_window_keying_test.cpp tests/window_probe.h)
target_include_directories(main_window_keying_test PRIVATE ${PROJECT_SOURCE_DIR}/app/keying/tests)
target_link_libraries(main_window_keying_test PRIVATE tarvik_shell tarvik_rigctld_runner Qt6::Test)
add_test(NAME main_window_keying_test COMMAND main_window_keying_test)
set_tests_properties(main_window_keying_test PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;PULSE_SERVER=unix:/nonexistent/tarvik-no-audio;PULSE_CLIENTCONFIG=/dev/null")

# Recording from the window while capture runs.
add_executable(main_window_record_test tests/main_window_record_test.cpp tests/window_probe.h tests/wav_probe.h)
target_link_libraries(main_window_record_test PRIVATE tarvik_shell testenv_disk Qt6::Test)
add_test(NAME main_window_record_test
  COMMAND ${PROJECT_SOURCE_DIR}/tools/testenv/with_audio.sh $<TARGET_FILE:main_window_record_test>)
set_tests_properties(main_window_record_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The audio server stopped and started again under the running window.
add_executable(audio_loss_test tests/audio_loss_test.cpp tests/window_probe.h)
target_link_libraries(audio_loss_test PRIVATE tarvik_shell Qt6::Test)
add_test(NAME audio_loss_test COMMAND audio_loss_test)
set_tests_properties(audio_loss_test PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;TESTENV_DIR=${PROJECT_SOURCE_DIR}/tools/testenv;DAHTX=$<TARGET_FILE:dahtx>")

# The program's receive path end to end through a private PulseAudio server.
add_executable(tarvik_e2e_test tests/tarvik_e2e_test.cpp tests/window_probe.h tests/wav_probe.h)
target_link_libraries(tarvik_e2e_test PRIVATE tarvik_shell Qt6::Test)
set(tarvik_with_audio ${PROJECT_SOURCE_DIR}/tools/testenv/with_audio.sh)
add_test(NAME tarvik_e2e_test
  COMMAND ${tarvik_with_audio} env DAHTX=$<TARGET_FILE:dahtx> $<TARGET_FILE:tarvik_e2e_test>)
set_tests_properties(tarvik_e2e_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# A contact of three senders at different speeds, copied by two windows
# (key-down and soft decisions) as dahrx copies the same file.
add_executable(tarvik_contact_test tests/tarvik_contact_test.cpp tests/window_probe.h)
target_link_libraries(tarvik_contact_test PRIVATE tarvik_shell Qt6::Test)
add_test(NAME tarvik_contact_test
  COMMAND ${tarvik_with_audio} env DAHTX=$<TARGET_FILE:dahtx> DAHRX=$<TARGET_FILE:dahrx>
    $<TARGET_FILE:tarvik_contact_test>)
# Two windows decode a minute of audio in real time: run alone, so a busy
# machine cannot starve their capture and stand for a decoding fault.
set_tests_properties(tarvik_contact_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RUN_SERIAL TRUE)

add_executable(band_map_window_test tests/band_map_window_test.cpp)
target_link_libraries(band_map_window_test PRIVATE tarvik_shell Qt6::Test)
add_test(NAME band_map_window_test COMMAND band_map_window_test)
set_tests_properties(band_map_window_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# Two stations calling CQ at once, skimmed into the band map and the API.
add_executable(tarvik_band_map_test tests/tarvik_band_map_test.cpp tests/window_probe.h)
target_link_libraries(tarvik_band_map_test PRIVATE tarvik_shell Qt6::Test Qt6::WebSockets)
add_test(NAME tarvik_band_map_test
  COMMAND ${tarvik_with_audio} env DAHTX=$<TARGET_FILE:dahtx> $<TARGET_FILE:tarvik_band_map_test>)
set_tests_properties(tarvik_band_map_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The same run in a real X server, keeping a picture of the decoding window.
add_test(NAME tarvik_screenshot
  COMMAND xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp"
    ${tarvik_with_audio} env DAHTX=$<TARGET_FILE:dahtx>
      TARVIK_SCREENSHOT=${CMAKE_BINARY_DIR}/artifacts/tarvik.png
      TARVIK_SAMPLE=${PROJECT_SOURCE_DIR}/samples/qso.wav $<TARGET_FILE:tarvik_e2e_test>)

# Settings and About dialogs and the update check against a local server.
add_executable(dialogs_test tests/dialogs_test.cpp tests/window_probe.h)
target_link_libraries(dialogs_test PRIVATE tarvik_shell Qt6::Test)
add_test(NAME dialogs_test COMMAND dialogs_test)
set_tests_properties(dialogs_test PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;PULSE_SERVER=unix:/nonexistent/tarvik-no-audio;PULSE_CLIENTCONFIG=/dev/null")

# The rig wiring against a real rigctld; no audio server.
add_executable(main_window_rig_test tests/main_window_rig_test.cpp)
target_link_libraries(main_window_rig_test PRIVATE tarvik_shell tarvik_rigctld_runner Qt6::Test)
add_test(NAME main_window_rig_test COMMAND main_window_rig_test)
set_tests_properties(main_window_rig_test PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;PULSE_SERVER=unix:/nonexistent/tarvik-no-audio;PULSE_CLIENTCONFIG=/dev/null")

# The transmit flow: real audio, Hamlib's dummy rig, a recording keying output.
add_executable(main_window_transmit_test tests/main_window_transmit_test.cpp tests/window_probe.h
  ${PROJECT_SOURCE_DIR}/app/audio/tests/transmit_analysis.h)
target_include_directories(main_window_transmit_test PRIVATE
  ${PROJECT_SOURCE_DIR}/app/keying/tests ${PROJECT_SOURCE_DIR}/app/audio/tests)
target_link_libraries(main_window_transmit_test PRIVATE tarvik_shell Qt6::Test)
add_test(NAME main_window_transmit_test
  COMMAND ${tarvik_with_audio} $<TARGET_FILE:main_window_transmit_test>)
set_tests_properties(main_window_transmit_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The keying line's timing in the full window while capture and the event
# loop are busy.
add_executable(main_window_keying_timing_test tests/main_window_keying_timing_test.cpp tests/window_probe.h)
target_include_directories(main_window_keying_timing_test PRIVATE ${PROJECT_SOURCE_DIR}/app/keying/tests)
target_link_libraries(main_window_keying_timing_test PRIVATE tarvik_shell Qt6::Test)
add_test(NAME main_window_keying_timing_test
  COMMAND ${tarvik_with_audio} $<TARGET_FILE:main_window_keying_timing_test>)
set_tests_properties(main_window_keying_timing_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The program's own options, with no display and no platform chosen.
add_executable(tarvik_cli_test tests/tarvik_cli_test.cpp)
target_link_libraries(tarvik_cli_test PRIVATE testenv_process GTest::gtest)
add_dependencies(tarvik_cli_test tarvik)
add_test(NAME tarvik_cli_test
  COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $<TARGET_FILE:tarvik_cli_test> $<TARGET_FILE:tarvik>)

# The QSO bar, memories, speed keys and the QSO log in the window; no audio server.
add_executable(main_window_station_test tests/main_window_station_test.cpp tests/window_probe.h)
target_link_libraries(main_window_station_test PRIVATE tarvik_shell Qt6::Test)
add_test(NAME main_window_station_test COMMAND main_window_station_test)
set_tests_properties(main_window_station_test PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;PULSE_SERVER=unix:/nonexistent/tarvik-no-audio;PULSE_CLIENTCONFIG=/dev/null")

# Loggers keying the station through the cwdaemon server (side by side with
# Debian's cwdaemon) and the emulated WinKeyer.
add_executable(main_window_loggers_test tests/main_window_loggers_test.cpp tests/window_probe.h)
target_include_directories(main_window_loggers_test PRIVATE
  ${PROJECT_SOURCE_DIR}/app/keying/tests ${PROJECT_SOURCE_DIR}/app/api/tests)
target_compile_definitions(main_window_loggers_test PRIVATE
  WS_CLIENTS_SCRIPT="${PROJECT_SOURCE_DIR}/app/api/tests/ws_clients.py")
target_link_libraries(main_window_loggers_test PRIVATE tarvik_shell Qt6::Test)
add_test(NAME main_window_loggers_test
  COMMAND ${tarvik_with_audio} env DAHRX=$<TARGET_FILE:dahrx> $<TARGET_FILE:main_window_loggers_test>)
set_tests_properties(main_window_loggers_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
