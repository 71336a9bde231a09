# QCoro for the Windows build: the header-only part (coroutine Task, QFuture and signal awaiters).
# A use of any compiled QCoro part fails at link time, never silently.
get_filename_component(_qcoro_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(QCoro6_VERSION 0.8.0)
foreach(_qcoro_target QCoro6::Coro QCoro6::Core)
  if(NOT TARGET ${_qcoro_target})
    add_library(${_qcoro_target} INTERFACE IMPORTED)
    set_target_properties(${_qcoro_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
      "${_qcoro_prefix}/include/qcoro6;${_qcoro_prefix}/include/qcoro6/qcoro;${_qcoro_prefix}/include/qcoro6/QCoro"
      INTERFACE_COMPILE_FEATURES cxx_std_20)
  endif()
endforeach()
set(QCoro6_FOUND TRUE)
set(QCoro6Core_FOUND TRUE)
