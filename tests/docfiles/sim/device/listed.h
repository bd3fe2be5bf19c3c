// A planted file for scripts/check-doc-files' test.
