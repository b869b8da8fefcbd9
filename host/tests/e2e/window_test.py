"""The window: its size and decorations, the window buttons' commands, the drag region's double
click, dragging and resizing, a clean end, the start-up failure without a display, and which
process loads the GL driver."""
import os
import re
import signal
import subprocess
import time
import unittest

import harness
from harness import DesktopTestCase, UserHome, mapped_libraries, program_processes, x_window_id, xprop
from harness import setUpModule, tearDownModule  # noqa: F401 (the module's fixture)


class WindowTest(DesktopTestCase):
    def test_size_minimum_size_and_no_decorations(self):
        self.assertEqual(self.app.script("return [innerWidth, innerHeight]"), [1320, 920])
        window = x_window_id()
        hints = xprop(window, "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS", "WM_CLASS", "_NET_WM_NAME")
        self.assertIn("program specified minimum size: 1024 by 760", hints)
        # Motif hints: flags, functions, decorations (0: none), …
        motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = ([^,\s]+), ([^,\s]+), ([^,\s]+)", hints)
        self.assertIsNotNone(motif, hints)
        self.assertEqual(int(motif.group(3), 0), 0, hints)
        self.assertIn('"Corvane Desktop"', hints)

        # Asking for less than the minimum gets the minimum.
        rect = self.app.request("POST", self.app.s("/window/rect"), {"width": 700, "height": 500})
        self.assertGreaterEqual(rect["width"], 1024)
        self.assertGreaterEqual(rect["height"], 760)
        self.app.wait_for("return innerWidth === 1024 && innerHeight === 760")

    def test_maximize_restore_minimize_and_close(self):
        app = self.app
        self.assertEqual(app.invoke("toggle_maximize_window_state_probe"), {"ok": True, "value": False, "json": "false"})
        self.assertEqual(app.invoke("toggle_maximize_window")["value"], True)
        self.assertEqual(app.invoke("toggle_maximize_window_state_probe")["value"], True)
        app.wait_for("return innerWidth === 1600 && innerHeight === 1200")
        self.assertEqual(app.invoke("toggle_maximize_window")["value"], False)
        self.assertEqual(app.invoke("toggle_maximize_window_state_probe")["value"], False)
        app.wait_for("return innerWidth === 1320 && innerHeight === 920")

        window = x_window_id()
        self.assertEqual(app.invoke("minimize_window"), {"ok": True, "value": None, "json": "null"})
        deadline = time.monotonic() + 5
        while "Iconic" not in xprop(window, "WM_STATE") and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn("Iconic", xprop(window, "WM_STATE"))

        # close_window ends the program with status 0.
        self.assertEqual(app.close_from_page(), 0)

    def test_quick_toggles_act_in_order_without_blocking_other_calls(self):
        # Two toggles sent before the first is answered: the second restores what the first
        # maximized, each answers its own result, and a call sent behind them is not held up.
        # The window manager is held still meanwhile, so the toggles cannot be answered before
        # the probe whatever the load; it is let go well within the host's wait for it.
        os.kill(harness.WINDOW_MANAGER.pid, signal.SIGSTOP)
        try:
            probe = self.app.async_script(
                "const done = arguments[0], host = window.__CORVANE_HOST__;"
                "const state = window.__toggles = {answers: [], order: []};"
                "const call = (name) => host.invoke(name, {}).then((value) => { state.order.push(name); return value; });"
                "Promise.all([call('toggle_maximize_window'), call('toggle_maximize_window')])"
                "  .then((answers) => { state.answers = answers; }, (error) => { state.error = String(error); });"
                "host.invoke('toggle_maximize_window_state_probe', {})"
                "  .then((value) => done({value, before: [...state.order]}), (error) => done({error: String(error)}));")
        finally:
            os.kill(harness.WINDOW_MANAGER.pid, signal.SIGCONT)
        # The probe answers the state once the waiting toggles are done, while they still wait.
        self.assertEqual(probe, {"value": False, "before": []})
        self.app.wait_for("return window.__toggles.order.length === 2")
        outcome = self.app.script("return window.__toggles")
        self.assertEqual(outcome["answers"], [True, False], outcome)
        self.assertEqual(self.app.invoke("toggle_maximize_window_state_probe")["value"], False)
        self.app.wait_for("return innerWidth === 1320 && innerHeight === 920")
        window = x_window_id()
        self.assertNotIn("_NET_WM_STATE_MAXIMIZED", xprop(window, "_NET_WM_STATE"))

    def test_double_click_on_the_drag_region_toggles_maximize(self):
        app = self.app
        # A marked strip with an unmarked child, and one switched off.
        app.script("""
            const strip = document.createElement('div');
            strip.id = 'strip';
            strip.setAttribute('data-drag-region', '');
            strip.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:60px;z-index:99999;background:#123';
            const child = document.createElement('span');
            child.id = 'child';
            child.textContent = 'label';
            child.style.cssText = 'position:absolute;left:400px;top:10px;width:100px;height:30px';
            strip.appendChild(child);
            const off = document.createElement('div');
            off.id = 'off';
            off.setAttribute('data-drag-region', 'false');
            off.style.cssText = 'position:fixed;left:0;top:100px;width:200px;height:60px;z-index:99999';
            document.body.append(strip, off);
        """)

        def double_click(element_id):
            element = app.request("POST", app.s("/element"), {"using": "css selector", "value": f"#{element_id}"})
            origin = {"element-6066-11e4-a52e-4f735466cecf": list(element.values())[0]}
            app.request("POST", app.s("/actions"), {"actions": [{"type": "pointer", "id": "mouse",
                "parameters": {"pointerType": "mouse"}, "actions": [
                    {"type": "pointerMove", "origin": origin, "x": 0, "y": 0, "duration": 0},
                    {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                    {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                    {"type": "pause", "duration": 600}]}]})

        double_click("child")
        double_click("off")
        self.assertEqual(app.invoke("toggle_maximize_window_state_probe")["value"], False)
        double_click("strip")
        deadline = time.monotonic() + 5
        while app.invoke("toggle_maximize_window_state_probe")["value"] is not True and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(app.invoke("toggle_maximize_window_state_probe")["value"], True)
        # The toggle command then restores it.
        self.assertEqual(app.invoke("toggle_maximize_window")["value"], False)

    def test_dragging_moves_the_window_and_the_edge_resizes_it(self):
        app = self.app
        app.script("""
            const strip = document.createElement('div');
            strip.setAttribute('data-drag-region', '');
            strip.style.cssText = 'position:fixed;left:100px;top:100px;width:600px;height:80px;z-index:99999;background:#123';
            const child = document.createElement('span');
            child.style.cssText = 'position:absolute;left:400px;top:10px;width:150px;height:50px;background:#456';
            strip.appendChild(child);
            document.body.append(strip);
        """)

        def rect():
            return app.request("GET", app.s("/window/rect"))

        def drag(x1, y1, x2, y2):
            subprocess.run([harness.OPTS.pointer, "drag", *(str(int(v)) for v in (x1, y1, x2, y2))],
                           env={**os.environ, "DISPLAY": harness.DISPLAY}, check=True)
            time.sleep(0.5)

        start = rect()
        # A press on the unmarked child does not move the window.
        drag(start["x"] + 100 + 450, start["y"] + 100 + 30, start["x"] + 650, start["y"] + 230)
        self.assertEqual((rect()["x"], rect()["y"]), (start["x"], start["y"]))

        drag(start["x"] + 200, start["y"] + 140, start["x"] + 320, start["y"] + 230)
        moved = rect()
        self.assertEqual((moved["x"] - start["x"], moved["y"] - start["y"]), (120, 90))
        self.assertEqual((moved["width"], moved["height"]), (1320, 920))

        # The bottom-right corner band resizes.
        drag(moved["x"] + 1318, moved["y"] + 918, moved["x"] + 1318 - 200, moved["y"] + 918 - 100)
        resized = rect()
        self.assertEqual((resized["width"], resized["height"]), (1120, 820))
        app.wait_for("return innerWidth === 1120 && innerHeight === 820")

    def test_ending_the_session_closes_the_program_cleanly(self):
        status = self.app.end()
        self.app = None
        self.assertEqual(status, 0)



class ProcessTest(DesktopTestCase):
    def test_only_the_web_process_loads_the_gl_driver_and_only_for_egl(self):
        # The program's own process draws nothing with OpenGL; the web process needs EGL, and
        # neither needs GDK's GLX probe.
        processes = program_processes(self.home)
        self.assertIn("program", processes)
        self.assertIn("WebKitWebProcess", processes)
        program, _ = processes["program"]
        web, web_env = processes["WebKitWebProcess"]
        self.assertFalse({"libEGL_mesa.so.0.0.0", "libGLX_mesa.so.0.0.0"} & mapped_libraries(program))
        self.assertIn("libEGL_mesa.so.0.0.0", mapped_libraries(web))
        self.assertNotIn("libGLX_mesa.so.0.0.0", mapped_libraries(web))
        self.assertIn(b"GDK_GL=disable", web_env)
        self.assertFalse([entry for entry in web_env if entry.startswith(b"__EGL_VENDOR_LIBRARY_FILENAMES=")])
        # Nor does it load libcurl (and the TLS, LDAP and Kerberos libraries it brings) before the
        # updater first downloads something.
        self.assertFalse([name for name in mapped_libraries(program) if name.startswith("libcurl")])



class StartupTest(unittest.TestCase):
    def test_without_a_display_the_program_fails_with_the_message(self):
        home = UserHome()
        try:
            env = {k: v for k, v in home.env.items() if k != "DISPLAY"}
            run = subprocess.run([harness.OPTS.exe], env=env, capture_output=True, text=True, timeout=30)
            self.assertNotEqual(run.returncode, 0)
            self.assertTrue(run.stderr.startswith("error while running Corvane Desktop: "), run.stderr)
        finally:
            home.remove()
