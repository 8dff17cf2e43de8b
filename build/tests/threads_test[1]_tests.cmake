add_test([=[ThreadsTest.EightThreadsGetTheSingleThreadedBits]=]  /work/wt/tools/build/tests/threads_test [==[--gtest_filter=ThreadsTest.EightThreadsGetTheSingleThreadedBits]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[ThreadsTest.EightThreadsGetTheSingleThreadedBits]=]  PROPERTIES WORKING_DIRECTORY /work/wt/tools/build/tests SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==])
set(  threads_test_TESTS ThreadsTest.EightThreadsGetTheSingleThreadedBits)
