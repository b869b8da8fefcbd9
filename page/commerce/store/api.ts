// Requests of the store tab.
import { apiBase, apiRequest, appPath, pathSegment } from "../../foundation/api"
import { saveDownload } from "../../foundation/browser"
import { readReply, type ServiceReply } from "../../foundation/records"

// The invoice export is a file, not JSON: it bypasses apiRequest, sends only the bearer token and
// captures nothing. Saved as "{appId}-invoices.csv".
export async function downloadInvoicesCsv(token: string, appId: string | number): Promise<void> {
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

function post(token: string, appId: string, path: string, body?: Body): Promise<ServiceReply> {
  return apiRequest(appPath(appId) + path, { method: "POST", token, body }).then(readReply)
}

export const saveProduct = (token: string, appId: string, body: Body) => post(token, appId, "/products", body)
export const deleteProduct = (token: string, appId: string, id: string | number) =>
  post(token, appId, `/products/${pathSegment(id)}/delete`)

export const saveCoupon = (token: string, appId: string, body: Body) => post(token, appId, "/coupons", body)
export const deleteCoupon = (token: string, appId: string, id: string | number) =>
  post(token, appId, `/coupons/${pathSegment(id)}/delete`)

// Partners are named by their code, which may hold any character: it stays one path segment.
export const saveAffiliate = (token: string, appId: string, body: Body) => post(token, appId, "/affiliates", body)
export const deleteAffiliate = (token: string, appId: string, code: string) =>
  post(token, appId, `/affiliates/${pathSegment(code)}/delete`)

export const recoverOrder = (token: string, appId: string, orderId: string, action: "mark-paid" | "mark-failed" | "chargeback", body: Body) =>
  post(token, appId, `/orders/${pathSegment(orderId)}/${action}`, body)
