# Test bench_figures: runs zorpa-bench once and checks that it printed every
# figure, with a number for each model. The values themselves are the
# benchmark's to report, not this test's to judge.
#   cmake -DBENCH=zorpa-bench -DTNS=zorpa.tns -DPLAIN=backloop.tns -DCHECK=checkloop.tns \
#     -P check_figures.cmake
execute_process(COMMAND ${BENCH} ${TNS} ${PLAIN} ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "zorpa-bench failed (${result}):\n${err}\n${out}")
endif()
message("${out}")

# Each figure's row: its name, then a number in the colour column and, but
# for the file size and the bare loop (one value for both), in the grey one.
set(number "[0-9][0-9,.]*")
set(figures
  "interactive pass, instructions \\(most\\) \\| ${number} \\| ${number} \\| [^|]+ \\| (met|NOT MET)"
  "interactive pass, instructions \\(mean\\) \\| ${number} of [0-9]+ \\| ${number} of [0-9]+ \\|"
  "plain loop \\(backloop.tns\\), instructions \\| ${number} \\| ${number} \\|"
  "interactive pass \\(most\\) / plain loop \\| ${number} \\| ${number} \\|"
  "search pass, instructions \\(most\\) \\| ${number} \\| ${number} \\|"
  "search pass, instructions \\(mean\\) \\| ${number} of [0-9]+ \\| ${number} of [0-9]+ \\|"
  "power-on apply, instructions to the clock write \\| ${number} \\| ${number} \\| [^|]+ \\| (met|NOT MET)"
  "peak stack, bytes \\| ${number} \\| ${number} \\| [^|]+ \\| (met|NOT MET)"
  "heap in use, bytes \\| ${number} \\| ${number} \\|"
  "zorpa.tns, bytes \\| ${number} \\| [^|]+ \\| [^|]+ \\| (met|NOT MET)"
  "ARM engine \\(fast mode\\), instructions a second \\| ${number}M/s \\| ${number}M/s \\|"
  "strict mode \\(interactive session\\), instructions a second \\| ${number}M/s \\| ${number}M/s \\|"
  "bare Unicorn loop, instructions a second \\| ${number}M/s \\|"
  "fast mode / bare Unicorn loop \\| ${number} \\| ${number} \\| [^|]+ \\| (met|NOT MET)"
  "strict mode / bare Unicorn loop \\| ${number} \\| ${number} \\|"
  "self-check, instructions a pass \\(check and fill, most of [0-9]+\\) \\| ${number} \\| [^|]+ \\| [^|]+ \\| (met|NOT MET)"
  "self-check, estimated handheld time at CPU 150 MHz \\(AHB [0-9]+\\), s \\| ${number} \\|"
  "self-check, estimated handheld time at CPU 204 MHz \\(AHB [0-9]+\\), s \\| ${number} \\|"
  "search rehearsal with errors below the freeze, ARM wall time, s \\| ${number} \\| ${number} \\|"
  "cx-w native panel: interactive pass, instructions \\(most\\) \\| ${number} \\| [^|]+ \\| [^|]+ \\| (met|NOT MET)"
  "cx-w native panel: power-on apply, instructions to the clock write \\| ${number} \\| [^|]+ \\| [^|]+ \\| (met|NOT MET)"
  "transposed frame copy, instructions \\(cx-w pass less colour pass, most\\) \\| ${number} \\|"
  "transposed frame copy, estimated handheld time at CPU 150 MHz \\(AHB [0-9]+\\), ms \\| ${number} \\|"
  "zorpa.tns early part, bytes \\| ${number} \\| [^|]+ \\| [^|]+ \\| (met|NOT MET)"
  "ARM engine \\(fast mode\\), instructions run a second \\(counted less skipped\\) \\| ${number}M/s \\| ${number}M/s \\|"
  "instructions counted \\(key presses and search rehearsal\\) \\| ${number} \\| ${number} \\|"
  "instructions executed \\(counted less the busy wait's rounds skipped\\) \\| ${number} \\| ${number} \\|"
  "key press, wall time \\(median of [0-9]+\\), fast mode \\| ${number} ms \\| ${number} ms \\| [^|]+ \\| (met|NOT MET)"
  "key press, wall time, strict mode \\| ${number} ms \\| ${number} ms \\| [^|]+ \\| (met|NOT MET)"
  "key press, wall time, fast mode, no fast-forward \\| ${number} ms \\| ${number} ms \\|"
  "key press, wall time, strict mode, no fast-forward \\| ${number} ms \\| ${number} ms \\|"
  "key press on the handheld at the power-on clock \\(estimate\\) \\| ${number} s \\| ${number} s \\|"
  "search rehearsal, wall time \\| ${number} s \\| ${number} s \\|"
  "search rehearsal, wall time, no fast-forward \\| ${number} s \\| ${number} s \\|"
  "start \\(power-on apply\\), wall time \\| ${number} ms \\| ${number} ms \\|")
foreach(figure IN LISTS figures)
  if(NOT out MATCHES "\\| ${figure}")
    message(FATAL_ERROR "zorpa-bench printed no figure matching: ${figure}")
  endif()
endforeach()
