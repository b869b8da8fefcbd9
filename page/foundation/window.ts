// The title bar's window commands. Outside the host they reject with a text, which the title bar ignores.
import { invokeHost } from "./host"

export function minimizeWindow(): Promise<unknown> {
  return invokeHost("minimize_window")
}

// Resolves to whether the window is maximized afterwards.
export async function toggleMaximizeWindow(): Promise<boolean> {
  return Boolean(await invokeHost("toggle_maximize_window"))
}

// Resolves to whether the window is maximized now, without changing it.
export async function windowMaximized(): Promise<boolean> {
  return Boolean(await invokeHost("toggle_maximize_window_state_probe"))
}

export function closeWindow(): Promise<unknown> {
  return invokeHost("close_window")
}
