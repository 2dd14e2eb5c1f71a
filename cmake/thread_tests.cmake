# The test sources of the ThreadSanitizer build (the tsan preset): the suites of every thread the
# program starts, and the test support. The rest of the tree runs in the plain and sanitized builds;
# the engine's libraries are built whole, the tests only as far as these go.
#   the movie demux thread          tests/platform/movie_test.cpp, tests/host/movie_sound_test.cpp
#   the sound kit's decode worker   tests/host/soundkit_test.cpp, tests/host/soundkit_faults_test.cpp
#   the renderer's threads, fences  tests/host/gx_fifo_test.cpp, tests/host/gx_fences_test.cpp,
#                                   tests/app/renderer_threads_program_test.cpp (the software renderer's),
#                                   tests/host/gx_scale_test.cpp (buffers made again between frames)
#   the texture spares              tests/host/gx_warm_up_test.cpp, tests/render/gl/gl_frame_buffer_test.cpp
#   NAND and save (its worker)      tests/host/nand_test.cpp, tests/host/nand_worker_test.cpp,
#                                   tests/platform/save_game_test.cpp,
#                                   tests/platform/persistence_mgr_test.cpp
#   the HOME menu                   tests/host/hbm_sound_test.cpp, tests/platform/hbm_mgr_test.cpp
#   the disc, retrace and OS        tests/host/dvd_test.cpp, tests/host/vi_test.cpp, tests/host/os_test.cpp
#   the stream threads, heaps       tests/core/stream/*, tests/core/mem_threads_test.cpp
set(ZORIX_THREAD_TESTS
    tests/platform/movie_test.cpp tests/host/movie_sound_test.cpp
    tests/host/soundkit_test.cpp tests/host/soundkit_faults_test.cpp
    tests/host/gx_fifo_test.cpp tests/host/gx_fences_test.cpp tests/app/renderer_threads_program_test.cpp
    tests/host/gx_scale_test.cpp
    tests/host/gx_warm_up_test.cpp tests/render/gl/gl_frame_buffer_test.cpp
    tests/host/nand_test.cpp tests/host/nand_worker_test.cpp tests/platform/save_game_test.cpp tests/platform/persistence_mgr_test.cpp
    tests/host/hbm_sound_test.cpp tests/platform/hbm_mgr_test.cpp
    tests/host/dvd_test.cpp tests/host/vi_test.cpp tests/host/os_test.cpp
    tests/core/mem_threads_test.cpp tests/core/components/test_components.cpp)
file(GLOB ZORIX_THREAD_TESTS_STREAM RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/core/stream/*.cpp)
file(GLOB ZORIX_THREAD_TESTS_SUPPORT RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
list(APPEND ZORIX_THREAD_TESTS ${ZORIX_THREAD_TESTS_STREAM} ${ZORIX_THREAD_TESTS_SUPPORT})
