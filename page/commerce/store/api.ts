// Requests of the store tab.
import { apiBase, apiRequest, appPath, pathSegment } from "../../foundation/api"
import { saveDownload } from "../../foundation/browser"
import { readReply, type ServiceReply } from "../../foundation/records"

// The invoice export is a file, not JSON: it bypasses apiRequest, sends only the bearer token and
// captures nothing. Saved as "{appId}-invoices.csv".
export async function downloadInvoicesCsv(appId: string | number, token: string): Promise<void> {
  const headers: Record<string, string> = {}
  if (token) headers.Authorization = `Bearer ${token}`
  const response = await fetch(apiBase + appPath(appId, "invoices", "export.csv"), { headers, credentials: "omit" })
  if (response.status < 200 || response.status > 299) {
    throw new Error(`Failed to export invoices (${response.status}).`)
  }
  saveDownload(await response.blob(), `${appId}-invoices.csv`)
}

// Products, coupons and partners: create and update share one path (the body carries `id` when
// updating); deletions are POSTs to ".../delete". Only the reply's `message` is read.
type Body = Record<string, unknown>

function post(appId: string, token: string, path: string, body?: Body): Promise<ServiceReply> {
  return apiRequest(`/apps/${pathSegment(appId)}${path}`, { method: "POST", token, body }).then(readReply)
}

export const saveProduct = (appId: string, token: string, body: Body) => post(appId, token, "/products", body)
export const deleteProduct = (appId: string, token: string, id: string | number) =>
  post(appId, token, `/products/${pathSegment(id)}/delete`)

export const saveCoupon = (appId: string, token: string, body: Body) => post(appId, token, "/coupons", body)
export const deleteCoupon = (appId: string, token: string, id: string | number) =>
  post(appId, token, `/coupons/${pathSegment(id)}/delete`)

// Partners are named by their code, which may hold any character: it stays one path segment.
export const saveAffiliate = (appId: string, token: string, body: Body) => post(appId, token, "/affiliates", body)
export const deleteAffiliate = (appId: string, token: string, code: string) =>
  post(appId, token, `/affiliates/${pathSegment(code)}/delete`)

export const recoverOrder = (appId: string, token: string, orderId: string, action: "mark-paid" | "mark-failed" | "chargeback", body: Body) =>
  post(appId, token, `/orders/${pathSegment(orderId)}/${action}`, body)
