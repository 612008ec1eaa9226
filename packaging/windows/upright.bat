@echo off
rem upright: turns the tilted parts of the drawing in jwc_temp.txt back to the upright.
rem Your drawing program runs this file in the folder where it has just written
rem jwc_temp.txt. The upright.exe in the same folder as this file rewrites it there.
setlocal DisableDelayedExpansion

rem --- Scale factor: edit the number on the next line -------------------------
rem     1 keeps the size, 2 doubles it, 0.5 halves it (a point, not a comma).
set "SCALE=1"
rem ---------------------------------------------------------------------------

set "me=%~nx0"
call :check_scale
if errorlevel 2 goto zero
if errorlevel 1 goto refused

"%~dp0upright.exe" %SCALE%
rem Only 0 is success. A crash ends with a negative code such as -1073741819 (0xC0000005),
rem which "if errorlevel 1" alone would let pass.
if errorlevel 1 goto failed
if not errorlevel 0 goto crashed
exit /b 0

:zero
echo upright: scale factor "%SCALE%" in "%me%": would shrink the parts to a point
goto failed

:refused
rem Shown between quotes, where no character of it means anything to cmd; its own quotes, which
rem would end that, are question marks.
set "shown="
if defined SCALE set "shown=%SCALE:"=?%"
echo upright: scale factor "%shown%" in "%me%": not a number such as 2 or 0.5
goto failed

:crashed
rem The drawing is replaced in one step, if at all: it is never left half written.
echo upright stopped unexpectedly (exit code %errorlevel%). The drawing is either as it was or
echo wholly converted. Please report this: readme.txt says how.
echo.
pause
exit /b 1

:failed
rem Whatever the message above, the drawing is exactly as it was.
echo.
echo upright did not change the drawing. readme.txt (English) and readme-ja.txt
echo (Japanese) beside upright.exe explain the message above.
pause
exit /b 1

rem Succeeds when SCALE is a plain decimal number other than 0: an optional sign, digits and
rem at most one point; ends with 2 for such a number that is 0, with 1 for anything else. The
rem characters are looked at one by one in a copy whose quotes are question marks, always
rem between quotes, so that no character of it can end a command.
:check_scale
if not defined SCALE exit /b 1
set "rest=%SCALE:"=?%"
set "point="
set "digits="
set "nonzero="
set "c=%rest:~0,1%"
if "%c%"=="+" set "rest=%rest:~1%"
if "%c%"=="-" set "rest=%rest:~1%"
:check_next
if not defined rest goto check_end
set "c=%rest:~0,1%"
set "rest=%rest:~1%"
if "%c%"=="." if defined point exit /b 1
if "%c%"=="." set "point=1" & goto check_next
set "digit="
for %%d in (0 1 2 3 4 5 6 7 8 9) do if "%c%"=="%%d" set "digit=%%d"
if not defined digit exit /b 1
set "digits=1"
if not "%digit%"=="0" set "nonzero=1"
goto check_next
:check_end
if not defined digits exit /b 1
if not defined nonzero exit /b 2
exit /b 0
