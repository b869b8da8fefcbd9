// Requests of the store tab.
import { apiBase, pathSegment } from "../../foundation/api"
import { saveDownload } from "../../foundation/browser"

// The invoice export is a file, not JSON: it bypasses apiRequest, sends only the bearer token and
// captures nothing. Saved as "{appId}-invoices.csv".
export async function downloadInvoicesCsv(appId: string | number, token: string): Promise<void> {
  const headers: Record<string, string> = {}
  if (token) headers.Authorization = `Bearer ${token}`
  const response = await fetch(`${apiBase}/apps/${pathSegment(appId)}/invoices/export.csv`, { headers, credentials: "omit" })
  if (response.status < 200 || response.status > 299) {
    throw new Error(`Failed to export invoices (${response.status}).`)
  }
  saveDownload(await response.blob(), `${appId}-invoices.csv`)
}
